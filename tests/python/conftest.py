"""Fixtures of the Python tests."""

import pytest

from problems import SmallProblem


@pytest.fixture
def problem():
    return SmallProblem()
