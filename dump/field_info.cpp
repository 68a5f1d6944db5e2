/*
 * Gives a MySQL column description the dump kind; values and copying come from the base class, and
 * the reported kind is what lets CQVMySQLDumpField::SetFieldInfo accept it.
 */
#include "dump/field_info.h"

CQVMySQLDumpFieldInfo::CQVMySQLDumpFieldInfo() = default;
CQVMySQLDumpFieldInfo::CQVMySQLDumpFieldInfo(const CQVMySQLFieldInfo& other) : CQVMySQLFieldInfo(other) {}
CQVMySQLDumpFieldInfo::CQVMySQLDumpFieldInfo(const CQVMySQLDumpFieldInfo& other) = default;
CQVMySQLDumpFieldInfo& CQVMySQLDumpFieldInfo::operator=(const CQVMySQLDumpFieldInfo& other) = default;
CQVMySQLDumpFieldInfo::~CQVMySQLDumpFieldInfo() = default;

DBTypes CQVMySQLDumpFieldInfo::GetDBType() { return DBTypeMySQLDump; }
CQVObjectInfo* CQVMySQLDumpFieldInfo::Clone(int) { return new CQVMySQLDumpFieldInfo(*this); }
