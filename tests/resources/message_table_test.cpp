/*
 * Checks the built-in message texts by id: sample texts match exactly, ids 100 to 145 have
 * non-empty texts, and the ids tried outside that range give null.
 */
#include "resources/message_table.h"

#include <gtest/gtest.h>

#include <string>

TEST(MessageTable, HoldsTheTextsByteForByte) {
  struct Case {
    unsigned id;
    std::u16string text;
  };
  // Line ends differ even within one text: 103 has \r\n up to the database line and a plain \n
  // after CharSet. Bringing them to one form would fail here.
  const Case cases[] = {
      {100, u"Quivera. MySQL library 1.6 (UniCode)."},
      {101, u"Error %d: %s"},
      {103,
       u"-- MySQL database --\r\nHost: %s\r\nPort: %d\r\nUser: %s\r\nPassword: %s\r\n"
       u"Database: %s\r\nCharSet: %s\nUse SSH: %s\nUse SSL: %s"},
      {120, u"SHARE.EXE was not loaded, or a shared region was locked"},
      {127, u"Can't delete field: field not found."},
      {141,
       u"Can't drop foreign key: wrong MySQL server version. (Version 4.0.12 required for this "
       u"operation)"},
      {142, u"-- File name: %s\n-- Created by %s %S\n"},
      {143, u"\n--\n-- Table structure for table `%s`\n--\n"},
      {144, u"\n--\n-- Dumping data for table `%s`\n--\n"},
      {145, u"-- MySQL Dump --\r\nFileName: %s\r\nDatabase: %s\r\n"},
  };
  for (const auto& c : cases) {
    const char16_t* text = QVResourceString(c.id);
    ASSERT_NE(text, nullptr) << c.id;
    EXPECT_EQ(std::u16string(text), c.text) << c.id;
  }
}

TEST(MessageTable, HasEveryIdFrom100To145AndNoOther) {
  for (unsigned id = 100; id <= 145; ++id) {
    ASSERT_NE(QVResourceString(id), nullptr) << id;
    EXPECT_NE(QVResourceString(id)[0], u'\0') << id;
  }
  // 99 and 146 catch a limit that is off by one. 0 lies below the base, where id - 100 in unsigned
  // arithmetic would wrap to a huge index.
  for (unsigned id : {0u, 1u, 99u, 146u, 1000u, 0xffffffffu}) EXPECT_EQ(QVResourceString(id), nullptr) << id;
}
