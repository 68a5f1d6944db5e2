/*
 * Defaulted special members; copying a row source copies just its CQVObjectInfo part.
 */
#include "core/source_info.h"

CQVSourceInfo::CQVSourceInfo() = default;
CQVSourceInfo::CQVSourceInfo(const CQVSourceInfo& other) = default;
CQVSourceInfo& CQVSourceInfo::operator=(const CQVSourceInfo& other) = default;
CQVSourceInfo::~CQVSourceInfo() = default;
