// QP_DECK_TRY(var, expr): evaluates a DeckResult into `var`, returning its error from the
// enclosing function when it failed.
#pragma once

#define QP_DECK_TRY(var, expr) \
  auto var = (expr);           \
  if (!var) [[unlikely]] return ::qp::err(std::move(var.error()))
