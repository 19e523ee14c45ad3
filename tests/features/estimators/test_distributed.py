"""The classifier and regressor over a dask array on a real cluster of
worker processes: the features computed on the workers, the model and
predictions those of the fit in memory."""

import numpy as np
import pytest

from tevra_features import ISSClassifier, ISSRegressor

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("model, screened", [(ISSClassifier, None), (ISSRegressor, None),
                                             (ISSClassifier, 30), (ISSRegressor, 30)])
def test_a_fit_on_the_cluster_is_the_fit_in_memory(client, monkeypatch, model, screened):
    from tevra_features._classifier import estimators as _classify

    rng = np.random.default_rng(10)
    y = rng.integers(0, 3, 120)
    X = np.sin(2 * np.pi * (1 + y[:, None]) * np.linspace(0, 1, 8)) + 0.5 * rng.normal(size=(120, 8))
    target = y if model is ISSClassifier else y + 0.1 * rng.normal(size=120)
    # Screened: 30 pooled features, screened and their penalty chosen on a
    # sample of 50 series.
    monkeypatch.setattr(_classify, "SAMPLE_ROWS", 50)
    here = model(random_state=0, max_features=screened).fit(X, target)
    partitions = da.from_array(X, chunks=(25, 8))
    with distributed.get_task_stream(client) as tasks:
        there = model(random_state=0, max_features=screened).fit(partitions, da.from_array(target, chunks=25))
    ran = {(task["key"] if isinstance(task["key"], str) else task["key"][0]).split("-")[0]: task["worker"]
           for task in tasks.data}
    assert {"part_statistics"} | ({"part_loo"} if screened is None else set()) <= set(ran)
    assert there.n_features_out_ == (screened or here.n_features_out_)
    np.testing.assert_array_equal(there.features_.selected, here.features_.selected)
    assert set(ran.values()) <= set(client.scheduler_info()["workers"])
    assert (there.alpha_, there.chosen_) == (here.alpha_, here.chosen_)
    np.testing.assert_allclose(there._decision(partitions), here._decision(X), rtol=1e-7, atol=1e-9)
    if model is ISSClassifier:
        np.testing.assert_array_equal(there.predict(partitions), here.predict(X))
