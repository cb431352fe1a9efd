// Placeholder module entry; the module frame replaces it.
#include <Python.h>

static PyModuleDef_Slot slots[] = {{0, nullptr}};
static PyModuleDef def = {PyModuleDef_HEAD_INIT, "_quorvel_pptx", "", 0, nullptr, slots, nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__quorvel_pptx() {
  return PyModuleDef_Init(&def);
}
