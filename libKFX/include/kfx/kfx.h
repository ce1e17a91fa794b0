// libKFX in one include, for the game, the tools and the tests: every public header of the engine,
// folder by folder in the order they build on each other (core, platform, assets, movie, runtime,
// net). The engine's own files include the single headers they need instead.
#pragma once

// core: pool, arrays, tables, strings, geometry, random, diagnostics, errors, time, the view
#include "kfx_diag.h"
#include "kfx_error.h"
#include "kfx_frame.h"
#include "kfx_geom.h"
#include "kfx_lang.h"
#include "kfx_mem.h"
#include "kfx_rand.h"
#include "kfx_str.h"
#include "kfx_strtab.h"
#include "kfx_tick.h"
#include "kfx_url.h"
#include "kfx_vec.h"

// platform: data folder, settings files, single instance, SDL helpers
#include "kfx_data_path.h"
#include "kfx_platform.h"
#include "kfx_xsdl.h"

// assets: the archive, surfaces, sounds and music
#include "kfx_snd.h"
#include "kfx_surface.h"
#include "kfx_wad.h"

// movie: the node model, loading and parsing, the registry, cloning, the asset walks
#include "kfx_assets.h"
#include "kfx_clone.h"
#include "kfx_movie.h"
#include "kfx_movie_lang.h"
#include "kfx_movie_load.h"
#include "kfx_node.h"

// runtime: scheduler, tweens, text, mouse, pads, drawing, dirty rectangles, layers, reports, video,
// splash, the game loop and the method table
#include "kfx_draw.h"
#include "kfx_draw_nodes.h"
#include "kfx_drects.h"
#include "kfx_game.h"
#include "kfx_game_methods.h"
#include "kfx_layers.h"
#include "kfx_mouse.h"
#include "kfx_pad.h"
#include "kfx_reports.h"
#include "kfx_sched.h"
#include "kfx_splash_screen.h"
#include "kfx_text.h"
#include "kfx_tweens.h"
#include "kfx_video.h"

// net: the score service client: HTTP set-up, body bytes, the client and its queue
#include "znet.h"
#include "znet_client.h"
#include "znet_codec.h"
