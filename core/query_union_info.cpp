/*
 * Defines the members that need CQVQueryInfo complete: the header only forward-declares it, and
 * destroying what a unique_ptr holds takes the full type. Copies share no query object.
 */
#include "core/query_union_info.h"

#include "core/query_info.h"

CQVQueryUnionInfo::CQVQueryUnionInfo() = default;

CQVQueryUnionInfo::CQVQueryUnionInfo(std::unique_ptr<CQVQueryInfo> query, int all)
    : query_(std::move(query)), all_(all) {}

CQVQueryUnionInfo::CQVQueryUnionInfo(const CQVQueryUnionInfo& other)
    : query_(qv::CloneQuery(other.query_.get())), all_(other.all_), text_(other.text_) {}

CQVQueryUnionInfo::~CQVQueryUnionInfo() = default;

void CQVQueryUnionInfo::SetQueryInfo(std::unique_ptr<CQVQueryInfo> query) { query_ = std::move(query); }
