import os

# scikit-learn runs its array API check (which for this transformer means:
# numpy input with array API dispatch on gives the same result) only when
# scipy is imported with this setting.
os.environ["SCIPY_ARRAY_API"] = "1"
