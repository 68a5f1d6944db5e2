/*
 * Defines the virtual destructor of the abstract stored query interface.
 */
#include "core/query.h"

CQVQuery::~CQVQuery() = default;
