/*
 * Answers for the MySQL row filter by handing the text building to the inherited JoinConditions
 * and copying to the engine's object factory.
 */
#include "mysql/filter_info.h"

#include "engine/factory.h"

CQVMySQLFilterInfo::CQVMySQLFilterInfo() = default;
CQVMySQLFilterInfo::CQVMySQLFilterInfo(const CQVMySQLFilterInfo& other) = default;
CQVMySQLFilterInfo::~CQVMySQLFilterInfo() = default;

DBTypes CQVMySQLFilterInfo::GetDBType() { return DBTypeMySQL; }

std::u16string CQVMySQLFilterInfo::BuildQuery() { return JoinConditions(); }

CQVFilterInfo* CQVMySQLFilterInfo::Clone() const { return qv::NewObject<CQVMySQLFilterInfo>(*this); }
