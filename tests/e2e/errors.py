"""The one error of the test bed's own."""


class BedError(Exception):
    """The test bed itself could not do what a test asked."""
