import _quorvel_pptx


def test_module_imports():
    assert _quorvel_pptx.__name__ == "_quorvel_pptx"
