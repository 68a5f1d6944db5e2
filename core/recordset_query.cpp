/*
 * Anchors the interface's virtual destructor; the class holds no state.
 */
#include "core/recordset_query.h"

CQVRecordsetQuery::~CQVRecordsetQuery() = default;
