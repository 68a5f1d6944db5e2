/*
 * Gives each copy of an alias its own expression, since a unique_ptr cannot be shared, and builds
 * != on == so that the two agree.
 */
#include "core/alias_info.h"

CQVAliasInfo::CQVAliasInfo() = default;

CQVAliasInfo::CQVAliasInfo(const CQVAliasInfo& other)
    : CQVSourceFildInfo(other),
      second_(other.second_),
      column_(other.column_),
      expression_(qv::CloneItem(other.expression_.get())) {}

CQVAliasInfo::~CQVAliasInfo() = default;

CQVObjectInfo* CQVAliasInfo::Clone(int) { return new CQVAliasInfo(*this); }

bool CQVAliasInfo::operator==(CQVObjectInfo&) { return true; }
bool CQVAliasInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }
