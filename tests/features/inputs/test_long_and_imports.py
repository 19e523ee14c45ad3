"""Long-form pandas data to one row per id, and which imports need which
optional package."""

import numpy as np
import pandas as pd
import pytest

import tevra
from tevra_features import signatures_from_long, word_labels


def long_form(rng, lengths):
    """Random series in long form, rows shuffled, times with gaps."""
    rows = []
    for key, length in lengths.items():
        times = np.sort(rng.choice(1000, size=length, replace=False))
        rows += [(key, t, v) for t, v in zip(times, rng.standard_normal(length).cumsum())]
    order = rng.permutation(len(rows))
    return pd.DataFrame([rows[i] for i in order], columns=["id", "time", "value"])


@pytest.mark.parametrize("n_jobs", [None, 2])
def test_one_row_per_id_sorted_by_time(n_jobs):
    data = long_form(np.random.default_rng(5), {"c": 9, "a": 3, "d": 4, "b": 20})
    result = signatures_from_long(data, 3, n_jobs=n_jobs, prefix="iss_")
    assert list(result.index) == ["a", "b", "c", "d"] and result.index.name == "id"
    assert list(result.columns) == ["iss_" + label for label in word_labels(3)]
    for key, row in result.iterrows():
        series = data[data["id"] == key].sort_values("time")["value"].tolist()
        assert row.tolist() == tevra.compute(series, 3)


def test_columns_and_order_of_rows():
    data = pd.DataFrame({"who": [2, 1, 2, 1, 2], "v": [0.0, 5.0, 1.0, 4.0, 3.0]})
    result = signatures_from_long(data, 2, id_column="who", time_column=None, value_column="v")
    assert result.index.name == "who"
    assert result.loc[2].tolist() == tevra.compute([0.0, 1.0, 3.0], 2)
    assert result.loc[1].tolist() == tevra.compute([5.0, 4.0], 2)
    # Equal times keep the order of their rows.
    ties = pd.DataFrame({"id": [0, 0, 0], "time": [1, 0, 1], "value": [2.0, 0.0, 7.0]})
    assert signatures_from_long(ties, 1).loc[0].tolist() == [7.0]


@pytest.mark.parametrize("data, error, match", [
    (pd.DataFrame({"id": [0.0, np.nan], "time": [0, 1], "value": [1.0, 2.0]}), ValueError, "missing ids"),
    (pd.DataFrame({"id": [0, 0], "value": [1.0, 2.0]}), KeyError, "time"),
    (pd.DataFrame({"id": [0, 0, 1], "time": [0, 1, 0], "value": [1.0, 2.0, 3.0]}), ValueError,
     "the series of id 1 has 1 observation"),
    (pd.DataFrame({"id": ["a"] * 3, "time": [0, np.nan, 2], "value": [0.0, 1.0, 3.0]}), ValueError,
     "column 'time' has missing times"),
    (pd.DataFrame({"id": ["a", "a", "b"], "time": [0, 1, 0], "value": [1.0, "x", 3.0]}), TypeError,
     "the series of id 'a' is not numeric"),
    # pd.NA and None are no numbers, in a nullable column too, wherever they are.
    *[(pd.DataFrame({"id": [0, 0, 1, 1], "time": [0, 1, 0, 1],
                     "value": pd.array(values, dtype=dtype)}), TypeError,
       "the series of id 1 is not numeric: must be real number, not " + name)
      for values, dtype, name in (([1.0, 2.0, 3.0, pd.NA], "Float64", "NAType"),
                                  ([1.0, 2.0, pd.NA, 3.0], "Float64", "NAType"),
                                  ([1, 2, 3, pd.NA], "Int64", "NAType"),
                                  ([1.0, 2.0, 3.0, None], object, "NoneType"))],
])
def test_refused(data, error, match, capfd):
    with pytest.raises(error, match=match or None):
        signatures_from_long(data, 2)
    capfd.readouterr()


def test_nan_sums_at_the_end_of_a_series_too():
    data = pd.DataFrame({"id": [0, 0, 0, 1, 1, 1], "time": [0, 1, 2, 0, 1, 2],
                         "value": [0.0, 1.0, np.nan, 0.0, np.nan, 2.0]})
    result = signatures_from_long(data, 2)
    assert np.isnan(result.to_numpy()).all()
    nullable = data.assign(value=pd.array([0.0, 1.0, 3.0, 0.0, 1.5, 2.0], dtype="Float64"))
    assert signatures_from_long(nullable, 2).loc[0].tolist() == tevra.compute([0.0, 1.0, 3.0], 2)


def test_clashing_columns_and_unused_categories():
    data = pd.DataFrame({"id": pd.Categorical(["a", "a", "c"], categories=["a", "b", "c"]),
                         "time": [0, 1, 0], "value": [0.0, 1.0, 3.0]})
    result = signatures_from_long(data, 1)
    assert list(result.index) == ["a", "c"] and result.to_numpy().tolist() == [[1.0], [0.0]]
    with pytest.raises(ValueError, match="must be different columns"):
        signatures_from_long(data, 1, value_column="id")
    with pytest.raises(TypeError, match="value_column must be one column label, not a list"):
        signatures_from_long(data.assign(other=1.0), 1, value_column=["value", "other"])


@pytest.mark.parametrize("blocked, code", [
    # tevra alone needs nothing.
    (["numpy"], "import tevra; assert tevra.compute([0, 1, 3], 2) == [3.0, 5.0, 2.0]"),
    # tevra_features needs numpy only, until the transformer or pandas is used.
    (["sklearn", "pandas"],
     "import tevra_features as f; assert f.signatures([[0, 1, 3]], 2).tolist() == [[3.0, 5.0, 2.0]];"
     "assert 'ISSFeatures' in dir(f) and f.word_labels(1) == ['1']"),
])
def test_imports_need_only_what_they_use(blocked, code, run_python, tmp_path):
    # (in a folder of its own: the installed package, not the checkout's)
    done = run_python(f"import sys; sys.modules.update(dict.fromkeys({blocked!r})); {code}", cwd=tmp_path)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("blocked, code, needs", [
    ("sklearn", "from tevra_features import ISSFeatures", "tevra_features.ISSFeatures needs scikit-learn"),
    ("sklearn", "import tevra_features; tevra_features.ISSFeatures", "tevra_features.ISSFeatures needs"),
    ("pandas", "import tevra_features; tevra_features.signatures_from_long(None, 2)",
     "tevra_features.signatures_from_long needs pandas"),
])
def test_missing_optional_package_names_the_extra(blocked, code, needs, run_python, tmp_path):
    done = run_python(f"import sys; sys.modules[{blocked!r}] = None\n{code}", cwd=tmp_path)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: " + needs) and 'pip install ".[sklearn]"' in last, done.stderr


def test_the_source_folder_says_that_it_hides_the_installed_package(run_python, tmp_path):
    # A copy of the package's source, as in a checkout: no built engine.
    import pathlib

    import tevra_features

    source = tmp_path / "tevra_features"
    source.mkdir()
    for path in pathlib.Path(tevra_features.__file__).parent.glob("*.py"):
        (source / path.name).write_text(path.read_text())
    (tmp_path / "pyproject.toml").write_text("")
    done = run_python("import tevra_features", cwd=tmp_path)
    last = done.stderr.strip().splitlines()[-1]
    assert done.returncode != 0 and last.startswith("ImportError: tevra_features cannot be imported from"), \
        done.stderr
    assert "the source folder of a checkout, which hides the installed package" in last
    assert "Run Python from another folder" in last and "circular" not in done.stderr


def test_git_ignores_the_readme_venv():
    import pathlib
    import shutil
    import subprocess

    root = pathlib.Path(__file__).resolve().parents[3]
    if shutil.which("git") is None or not (root / ".git").exists():
        pytest.skip("not a git checkout")
    for path in (".venv/bin/python", ".venv"):
        done = subprocess.run(["git", "check-ignore", "-q", path], cwd=root)
        assert done.returncode == 0, path


def test_dir_lists_the_public_names_only():
    import tevra_features

    listed = dir(tevra_features)
    assert listed == sorted(tevra_features.__all__ + ["__version__"])
    assert "feature_count" in listed and not {"Any", "TYPE_CHECKING", "annotations", "_engine"} & set(listed)
    assert all(getattr(tevra_features, name) is not None for name in listed)


def test_version_and_engine_info():
    import importlib.metadata

    import tevra_features

    assert tevra_features.__version__ == importlib.metadata.version("tevra")
    info = tevra_features.engine_info()
    assert info["variant"] in ("avx512", "avx2", "baseline") and isinstance(info["fast_powers"], bool)
