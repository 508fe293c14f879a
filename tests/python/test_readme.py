"""The README's Python section runs as printed and gives what it says."""

import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def python_section():
    text = README.read_text()
    start = text.index("## Python")
    return text[start:text.index("\n## ", start + 1)]


def test_the_python_section_runs_and_prints_what_it_says(tmp_path):
    section = python_section()
    code = "\n".join(re.findall(r"```python\n(.*?)```", section, re.S))
    assert "edgediff.edgediff_capboth" in code and "GridSearchCV" in code and "EdgeDiffCV" in code
    run = subprocess.run([sys.executable, "-W", "error::UserWarning", "-c", code], cwd=tmp_path,
                         capture_output=True, text=True, check=True)
    assert run.stderr == ""  # no warnings
    fit_line, cv_line, search_line = run.stdout.strip().splitlines()
    assert "`%s`" % fit_line in " ".join(section.split("\n"))
    assert "`%s`" % cv_line in " ".join(section.split("\n"))
    assert (tmp_path / "edgediff_cv_path.png").stat().st_size > 10000
    best = re.match(r"\{'lambda1': ([0-9.e-]+), 'lambda2': ([0-9.e-]+)\} ([0-9.]+)$",
                    search_line)
    said = re.search(r"picks lambda1 = ([0-9.]+), lambda2 = ([0-9.]+) \(R² ([0-9.]+)", section)
    assert best and said
    assert "%.2g" % float(best.group(1)) == said.group(1)
    assert float(best.group(2)) == float(said.group(2)) and best.group(3) == said.group(3)
    assert (tmp_path / "edgediff_cv.png").stat().st_size > 10000


def test_the_build_says_which_requirements_are_missing():
    # Without site-packages (-S) the interpreter has neither wheel nor
    # pybind11 nor numpy: the build stops at once and names them.
    setup = README.parent / "python" / "setup.py"
    run = subprocess.run([sys.executable, "-S", str(setup), "--version"], capture_output=True,
                         text=True)
    assert run.returncode != 0
    assert ("edgediff: building needs the Python packages wheel, pybind11, numpy for the "
            "interpreter that runs pip") in run.stderr
    assert "/usr/bin/python3" in run.stderr
