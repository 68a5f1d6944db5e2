/*
 * Defines the special members out of line, all defaulted, so copying is that of CQVObjectInfo.
 */
#include "core/source_fild_info.h"

CQVSourceFildInfo::CQVSourceFildInfo() = default;
CQVSourceFildInfo::CQVSourceFildInfo(const CQVSourceFildInfo& other) = default;
CQVSourceFildInfo& CQVSourceFildInfo::operator=(const CQVSourceFildInfo& other) = default;
CQVSourceFildInfo::~CQVSourceFildInfo() = default;
