"""The cancel argument: another thread stops a long density through it."""

import threading

import numpy as np
import pytest

import densimap

from conftest import random_image


def _worker(call):
    """Runs `call` off the main thread, where no signal reaches it; its exception or result."""
    outcome = {}

    def run():
        try:
            outcome["result"] = call()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


@pytest.mark.parametrize("kind", ["event", "callable"])
def test_cancel_stops_a_long_treatment_from_another_thread(kind):
    image = random_image(3000, 3000, seed=5)
    event = threading.Event()
    cancel = event if kind == "event" else event.is_set
    thread, outcome = _worker(lambda: densimap.density(image, 0, 127, circle=900, threads=1, cancel=cancel))
    threading.Timer(0.2, event.set).start()
    # A watchdog, not a timing: without the cancel this takes minutes.
    thread.join(60)
    assert not thread.is_alive()
    assert isinstance(outcome.get("error"), densimap.Cancelled), outcome
    assert str(outcome["error"]) == "The treatment was cancelled."


def test_a_poll_that_raises_stops_with_its_exception():
    image = random_image(3000, 3000, seed=6)

    def poll():
        raise LookupError("no feedback")

    with pytest.raises(LookupError, match="no feedback"):
        densimap.density(image, 0, 127, circle=900, threads=1, cancel=poll)


def test_an_unset_cancel_changes_nothing():
    image = random_image(300, 400, seed=7)
    np.testing.assert_array_equal(densimap.density(image, 60, 100, circle=5, cancel=threading.Event()),
                                  densimap.density(image, 60, 100, circle=5))
    with pytest.raises(TypeError, match="cancel must be a callable"):
        densimap.density(image, 60, 100, circle=5, cancel=3)


def test_progress_reports_lines_done_up_to_the_whole_image():
    image = random_image(1500, 1200, seed=9)
    seen = []
    result = densimap.density(image, 0, 127, circle=60, threads=2, progress=lambda done, total: seen.append((done, total)))
    assert np.array_equal(result, densimap.density(image, 0, 127, circle=60, threads=2))
    assert seen, "progress was never called"
    assert all(total == seen[-1][1] for _, total in seen)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)
    assert seen[-1][0] == seen[-1][1] > 0


def test_progress_must_be_callable():
    with pytest.raises(TypeError, match="progress must be a callable"):
        densimap.density(np.zeros((5, 5), np.uint8), 0, 1, square=1, progress=3)
