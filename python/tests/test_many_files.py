"""Many files at once: every stream reads through readers of its own, so
streams on one thread interleave and threads read in parallel, each giving
exactly the blocks it gives alone."""

import multiprocessing
import os
import queue
import threading

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES, reference_blocks, wave_samples, write_shorten

SPEECH = SAMPLES / "speech-8k.wav"
SPHERE = SAMPLES / "speech-16k.sph"


@pytest.fixture(scope="module")
def truth():
    """Each sample file's blocks as numpy computes them from its samples, and
    the SPHERE file's as the component gives them alone."""
    samples, _ = wave_samples(SPEECH)
    return {SPEECH: reference_blocks(samples, 160), SPHERE: zoqain.read(SPHERE)}


def interleaved(*paths):
    """Every stream's blocks, taken one block of each in turn."""
    streams = [zoqain.blocks(path) for path in paths]
    taken = [[] for _ in paths]
    while streams:
        for i, stream in enumerate(list(streams)):
            block = next(stream, None)
            if block is None:
                streams.remove(stream)
            else:
                taken[i].append(block)
    return [np.array(blocks) for blocks in taken]


def in_a_loop(outer, inner_call):
    """The outer file's blocks, with inner_call made inside the loop at every
    fiftieth block; the blocks and what the calls gave."""
    blocks, inner = [], []
    for i, block in enumerate(zoqain.blocks(outer)):
        blocks.append(block)
        if i % 50 == 0:
            inner.append(inner_call())
    return np.array(blocks), inner


def test_streams_on_one_thread_in_step(truth):
    for paths in [(SPEECH, SPHERE), (SPEECH, SPEECH), (SPHERE, SPEECH, SPHERE)]:
        for path, blocks in zip(paths, interleaved(*paths)):
            np.testing.assert_array_equal(blocks, truth[path])


@pytest.mark.parametrize("outer, call, check", [
    (SPEECH, lambda: zoqain.read(SPHERE), lambda got, truth: np.testing.assert_array_equal(got, truth[SPHERE])),
    (SPHERE, lambda: zoqain.read(SPEECH), lambda got, truth: np.testing.assert_array_equal(got, truth[SPEECH])),
    (SPEECH, lambda: zoqain.info(SPHERE), lambda got, truth: got.rate == 16000 or pytest.fail(str(got))),
    (SPEECH, lambda: zoqain.info(SPEECH), lambda got, truth: got.rate == 8000 or pytest.fail(str(got))),
    (SPEECH, lambda: list(zoqain.blocks(SPEECH)),
     lambda got, truth: np.testing.assert_array_equal(np.array(got), truth[SPEECH])),
], ids=["read-sphere", "read-wave", "info-other", "info-same", "blocks-same"])
def test_calls_inside_a_blocks_loop(truth, outer, call, check):
    blocks, inner = in_a_loop(outer, call)
    np.testing.assert_array_equal(blocks, truth[outer])
    assert inner
    for got in inner:
        check(got, truth)


def test_a_half_read_generator_beside_a_new_read_then_read_on(truth):
    left = zoqain.blocks(SPEECH)
    first = [next(left) for _ in range(100)]
    np.testing.assert_array_equal(zoqain.read(SPEECH), truth[SPEECH])
    np.testing.assert_array_equal(zoqain.read(SPHERE), truth[SPHERE])
    np.testing.assert_array_equal(np.array(first + list(left)), truth[SPEECH])


def test_two_producer_threads_with_bounded_queues(truth):
    # A clean and a noisy source, taken in pairs: neither producer may wait
    # for the other's file.
    queues = {SPEECH: queue.Queue(maxsize=2), SPHERE: queue.Queue(maxsize=2)}

    def produce(path):
        for block in zoqain.blocks(path):
            queues[path].put(block)
        queues[path].put(None)

    producers = [threading.Thread(target=produce, args=(path,), daemon=True) for path in queues]
    for producer in producers:
        producer.start()
    taken = {path: [] for path in queues}
    open_paths = set(queues)
    while open_paths:
        for path in list(open_paths):
            block = queues[path].get(timeout=30)
            if block is None:
                open_paths.remove(path)
            else:
                taken[path].append(block)
    for producer in producers:
        producer.join(30)
        assert not producer.is_alive()
    for path, blocks in taken.items():
        np.testing.assert_array_equal(np.array(blocks), truth[path])


def test_threads_read_at_once(truth):
    # Each thread holds its stream open until all four are: no turns.
    paths = [SPEECH, SPHERE, SPEECH, SPHERE]
    barrier = threading.Barrier(len(paths), timeout=30)
    results = [None] * len(paths)

    def work(i):
        with zoqain.blocks(paths[i]) as stream:
            first = next(stream)
            barrier.wait()
            results[i] = np.array([first] + list(stream))

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(60)
    for path, blocks in zip(paths, results):
        np.testing.assert_array_equal(blocks, truth[path])


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """A WAVE, a TIMIT and a shorten input, each with a symbolic and a hard link."""
    folder = tmp_path_factory.mktemp("inputs")
    samples, _ = wave_samples(SPEECH)
    made = [folder / "in.wav", folder / "in.sph", folder / "in.wv1"]
    made[0].write_bytes(SPEECH.read_bytes())
    made[1].write_bytes(SPHERE.read_bytes())
    write_shorten(made[2], samples[:8000], 8000)
    for path in made:
        os.symlink(path, f"{path}.symlink")
        os.link(path, f"{path}.hardlink")
    return made


@pytest.mark.parametrize("kind", [0, 1, 2], ids=["wave", "timit", "shorten"])
@pytest.mark.parametrize("link", ["", ".symlink", ".hardlink"], ids=["same-path", "symlink", "hardlink"])
@pytest.mark.parametrize("output", [
    lambda path, stream: zoqain.write(path, (block * 0.5 for block in stream), 8000),
    lambda path, stream: zoqain.record(path),
], ids=["write", "record"])
def test_an_output_onto_the_file_being_read_is_refused(virtual_card, inputs, kind, link, output):
    source = inputs[kind]
    before = source.read_bytes()
    alone = zoqain.read(source)
    with zoqain.blocks(source) as stream:
        first = next(stream)
        with pytest.raises(zoqain.Error, match=f"^{source}{link}: the same file as the input {source}$"):
            output(f"{source}{link}", stream)
        np.testing.assert_array_equal(np.array([first] + list(stream)), alone)
    assert source.read_bytes() == before


def _read_in_child(path):
    return zoqain.read(path)


@pytest.mark.parametrize("where", ["main thread", "another thread"])
def test_a_fork_pool_beside_an_open_stream(truth, where):
    # multiprocessing's fork start: the children inherit the open stream,
    # never touch it, and read at once; the parent's stream goes on.
    taken, opened, go_on = [], threading.Event(), threading.Event()

    def hold():
        with zoqain.blocks(SPEECH) as stream:
            taken.extend(next(stream) for _ in range(10))
            opened.set()
            go_on.wait(60)
            taken.extend(stream)

    holder = threading.Thread(target=hold)
    if where == "main thread":
        stream = zoqain.blocks(SPEECH)
        taken.extend(next(stream) for _ in range(10))
    else:
        holder.start()
        assert opened.wait(30)
    context = multiprocessing.get_context("fork")
    with context.Pool(2) as pool:
        results = pool.map_async(_read_in_child, [SPEECH, SPHERE, SPEECH, SPHERE]).get(timeout=30)
    for path, blocks in zip([SPEECH, SPHERE, SPEECH, SPHERE], results):
        np.testing.assert_array_equal(blocks, truth[path])
    if where == "main thread":
        taken.extend(stream)
    else:
        go_on.set()
        holder.join(30)
    np.testing.assert_array_equal(np.array(taken), truth[SPEECH])
