"""The type stubs name exactly what the modules hold, so that editors complete every name."""
import ast
import pathlib

import pytest

import brellin
import kestrom


def stub_names(module):
    stub = pathlib.Path(module.__file__).parent / f"{module.__name__}.pyi"
    tree = ast.parse(stub.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names


@pytest.mark.parametrize("module", [brellin, kestrom], ids=["brellin", "kestrom"])
def test_stub_names_the_modules_names(module):
    public = {name for name in dir(module) if not name.startswith("_")}
    assert stub_names(module) == public
    for name in public:
        assert getattr(module, name).__doc__ or isinstance(getattr(module, name), int), name
