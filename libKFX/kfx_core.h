// The engine's foundation layer in one include: pool, arrays, tables, strings, random, geometry,
// diagnostics.
#pragma once
#include "kfx_mem.h"
#include "kfx_vec.h"
#include "kfx_strtab.h"
#include "kfx_str.h"
#include "kfx_geom.h"
#include "kfx_rand.h"
#include "kfx_diag.h"
