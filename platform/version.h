// The version of the programs, from the VERSION file of the source (and the
// commit, when it was built from a git checkout), written at build time.
#pragma once

/// "0.9.0 (commit 1f0fdf2)" from a checkout, "0.9.0" otherwise.
const char* zep_version();

/// The release number alone ("0.9.0"), as the release archives are named.
const char* zep_release();
