import importlib.util
import os
import pathlib

# scikit-learn runs its array API check (which for this transformer means:
# numpy input with array API dispatch on gives the same result) only when
# scipy is imported with this setting.
os.environ["SCIPY_ARRAY_API"] = "1"

# The Python tests' fixture that starts a child interpreter (it honours
# TEVRA_CHILD_PYTHON).
_spec = importlib.util.spec_from_file_location(
    "tevra_python_conftest", pathlib.Path(__file__).resolve().parents[1] / "python" / "conftest.py")
_python_conftest = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_python_conftest)
run_python = _python_conftest.run_python
