"""Imports the module and shows what it offers."""
import _quorvel_pptx as qp

print("_quorvel_pptx", qp.__version__)
print("public names:", ", ".join(getattr(qp, "__all__", [])))
