// The module's exception types and the panic exception, each created once per process in its
// own cell, and the raising of lazy exceptions.
#pragma once

#include "python/core/binding_error.h"
#include "python/py_ref.h"

namespace qp::python {

// The type object of `kind` (borrowed: the cell keeps it for the life of the process). Creates
// the module's types on first use; a failed creation is a panic.
PyObject* exception_type(ExcKind kind);

// The panic exception type, derived directly from BaseException.
PyObject* panic_exception_type();

// Makes the exception of `error` and sets it as the current Python exception. For
// StaleProposalError the instance also gets the attribute `targets`, a list of str.
void raise_lazy(LazyError&& error);

}  // namespace qp::python
