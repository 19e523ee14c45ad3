"""The installed distribution carries its licence."""

from importlib import metadata


def test_installed_distribution_carries_the_mit_licence():
    distribution = metadata.distribution("tevra")
    assert distribution.metadata["License"] == "MIT"
    licences = [path for path in distribution.files if path.name == "LICENSE"]
    assert len(licences) == 1, distribution.files
    text = licences[0].read_text(encoding="utf-8")
    assert text.startswith("MIT License\n") and "Permission is hereby granted" in text


def test_installed_engine_has_its_generated_typing_stub():
    distribution = metadata.distribution("tevra")
    stubs = [path for path in distribution.files if path.name == "_engine.pyi"]
    assert len(stubs) == 1, distribution.files
    text = stubs[0].read_text(encoding="utf-8")
    assert "class Semiring(enum.Enum)" in text and "def signatures_of_array(" in text
