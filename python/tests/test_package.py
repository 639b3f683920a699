"""The package as a user meets it: the README's example, help texts and the stub."""

import ast
import os
import pathlib
import re
import subprocess
import sys

import pytest

import zoqain
from conftest import SAMPLES, SOURCE_DIR


def readme_python_example():
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_runs_as_printed(tmp_path):
    example = readme_python_example()
    assert len(example.strip().splitlines()) == 5
    assert "16-bit scale" in example and "32767" in example
    result = subprocess.run([sys.executable, "-c", example], cwd=SOURCE_DIR, capture_output=True,
                            text=True, env=dict(os.environ), timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip()


def test_every_public_name_has_help_and_a_stub():
    stub = ast.parse(pathlib.Path(zoqain.__file__).with_suffix(".pyi").read_text())
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {target.id for node in stub.body if isinstance(node, ast.Assign) for target in node.targets}
    for name in zoqain.__all__:
        assert name in stubbed, name
        assert len((getattr(zoqain, name).__doc__ or "").strip()) > 20, name
    assert "Stops and closes" in zoqain.Stream.close.__doc__
    assert zoqain.version() == "Version 1.560  09/23/1998"
    assert issubclass(zoqain.Error, RuntimeError) and zoqain.Error.__module__ == "zoqain"


@pytest.mark.parametrize("open_stream, text", [
    (lambda tmp: zoqain.blocks(SAMPLES / "speech-16k.sph"),
     f"file input of '{SAMPLES / 'speech-16k.sph'}', 16000 Hz, 320 samples a block"),
    (lambda tmp: zoqain.listen(rate=8000, ms=10), "live input, 8000 Hz, 80 samples a block"),
    (lambda tmp: zoqain.record(tmp / "take.wav"), "recording into '{tmp}/take.wav', 8000 Hz, 160 samples a block"),
    (lambda tmp: zoqain.play(SAMPLES / "speech-8k.wav"),
     f"playback of '{SAMPLES / 'speech-8k.wav'}', 8000 Hz, 160 samples a block"),
])
def test_a_streams_repr_names_its_file_mode_and_state(virtual_card, tmp_path, open_stream, text):
    text = text.format(tmp=tmp_path)
    stream = open_stream(tmp_path)
    try:
        assert repr(stream) == f"<zoqain.Stream {text}, open>"
    finally:
        stream.close()
    assert repr(stream) == f"<zoqain.Stream {text}, closed>"
