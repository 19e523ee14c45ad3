"""Small objects shared by the Python tests."""


class AsFloat:
    """Converts to `value` through __float__ (which may return any type)."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"AsFloat({self.value!r})"
