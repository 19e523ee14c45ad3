// The process's threads that help with work in progress: started when a
// caller first needs more of them than are free, kept between calls, and
// rebuilt in the child of a fork().
#ifndef TEVRA_RUNTIME_WORKER_POOL_H_
#define TEVRA_RUNTIME_WORKER_POOL_H_

namespace tevra {

// Work that threads of the pool may join. The pool's bookkeeping lives in
// the job, so that offering it allocates nothing.
class PoolJob {
 public:
  PoolJob() = default;
  PoolJob(const PoolJob&) = delete;
  PoolJob& operator=(const PoolJob&) = delete;

  // Called with the pool's lock held as a thread takes a place offered by
  // offer_job, so that the job can stay alive until that thread's help
  // returns, even once withdrawn.
  virtual void retain() noexcept = 0;

  // Called once on each thread that takes a place, after retain() and
  // without the lock, with worker 1, 2, ... in the order the places are
  // taken.
  virtual void help(unsigned worker) noexcept = 0;

 protected:
  ~PoolJob() = default;

 private:
  friend class WorkerPool;
  friend unsigned offer_job(PoolJob& job, unsigned helpers) noexcept;
  friend unsigned withdraw_job(PoolJob& job) noexcept;
  friend bool wake_for_job(PoolJob& job) noexcept;
  // Guarded by the pool's lock.
  unsigned places_ = 0;       // offered
  unsigned taken_ = 0;        // taken
  PoolJob* next_ = nullptr;   // the next job with places not taken
};

// Offers up to `helpers` places in `job` to the pool's threads, starting
// threads when fewer are free; fewer places (possibly none) when the system
// starts no more threads. Returns the places offered. The job must be
// withdrawn before it is destroyed.
unsigned offer_job(PoolJob& job, unsigned helpers) noexcept;

// Wakes one sleeping thread of the pool if `job` has more places not taken
// than threads polling for them; returns whether it has places not taken.
// Helpers wake each other one by one, and one woken onto a busy processor
// can wait there for milliseconds: a caller that calls this now and then
// keeps such a wait from holding back the rest.
bool wake_for_job(PoolJob& job) noexcept;

// Withdraws the places of `job` that no thread has taken yet and returns
// how many were taken: that many calls of job.help have begun or will, each
// after its retain().
unsigned withdraw_job(PoolJob& job) noexcept;

}  // namespace tevra

#endif  // TEVRA_RUNTIME_WORKER_POOL_H_
