// The version that zep and the Linux module print for --version.
#pragma once

const char PROGRAM_VERSION[] = "0.9.0";
