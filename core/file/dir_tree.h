// Creating a directory together with its missing ancestors.
#pragma once

#include <brisko/error.h>

#include "core/include/file/dir.h"

// Makes dir exist as a directory, creating missing ancestors with the given rights
// (null: 0755). Returns success, or the failure of the first directory that could not
// be made; an entry of another type in the way is a failure, not success. dir's own
// error is used on the way.
Common::Error CreateDirTree(rio_dir& dir, const access_rights* rights);
