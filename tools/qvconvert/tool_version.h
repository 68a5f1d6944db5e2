// The tool's name and version, as --version and the dump header show them beside the
// library's own version text.
#pragma once

constexpr char kToolName[] = "qvconvert";
constexpr char kToolVersion[] = "1.6";
