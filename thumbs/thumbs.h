#pragma once
// Everything the command dispatcher calls in this folder.
#include "thumbs/asset_grant.h"     // allow_asset_path
#include "thumbs/image_thumb_jobs.h"  // generate_image_thumb off the main loop
#include "thumbs/thumb_cache.h"     // list_thumb_ids, list_thumb_entries, thumb_dir_size
#include "thumbs/thumb_commands.h"  // path_exists, delete_thumb, save_thumb_bytes, generate_image_thumb
#include "thumbs/thumb_dir.h"       // thumb_dir
