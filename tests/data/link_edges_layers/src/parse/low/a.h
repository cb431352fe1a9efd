#pragma once

#include "parse/high/b.h"
