// Column type strings as a server or a settings file might hold them, well-formed or not:
// reading, writing back, the type questions and the default rules must never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mysql/field_info.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qvfuzz::TextFrom(data, size);

  CQVMySQLFieldInfo field;
  field.SetName(text);
  qvfuzz::Check(field.GetName().size() <= 64);
  field.ParseTypeString(text);
  const std::u16string built = field.BuildTypeString();
  field.GetSQLTypeString();
  field.GetDataTypeCategories();
  field.HaveDefault();
  if (!field.HaveLength()) qvfuzz::Check(field.GetSQLLength() == 0);
  if (!field.HaveScale()) qvfuzz::Check(field.GetSQLScale() == 0);
  if (!field.HaveValue()) qvfuzz::Check(field.GetSQLTypeValues().empty());

  // The same text as the default of the type it names, and of a few fixed types.
  field.SetDefault(text, text);
  field.GetCorrect();
  for (const char16_t* type : {u"int(11)", u"datetime(6)", u"time", u"timestamp", u"varchar(3)"}) {
    CQVMySQLFieldInfo typed;
    typed.ParseTypeString(type);
    typed.SetDefault(text, u"5.6.5");
    typed.GetCorrect();
  }

  // Word edits of modifiers and extra made of the text.
  field.SetSQLTypeModifiers(text);
  field.SetSQLTypeExtra(text);
  field.SetUnsigned(1);
  qvfuzz::Check(field.GetUnsigned() == 1);
  field.SetUnsigned(0);
  qvfuzz::Check(field.GetUnsigned() == 0);
  field.SetAutoIncrement(1);
  qvfuzz::Check(field.GetAutoIncrement() == 1);
  field.SetAutoIncrement(0);
  qvfuzz::Check(field.GetAutoIncrement() == 0);

  // Reading the built text again stays within bounds as well.
  CQVMySQLFieldInfo again;
  again.ParseTypeString(built);
  again.BuildTypeString();
  return 0;
}
