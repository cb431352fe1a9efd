#pragma once

#include "parse/low/a.h"
