// Which keys of a table's statement wait for its rows: plain KEYs only, read as the server
// writes them.
#include "tools/qvconvert/deferred_indexes.h"

#include <gtest/gtest.h>

#include "base/text.h"

TEST(DeferredIndexes, PlainKeysOnlyAndNoneBesideAForeignKey) {
  const std::u16string table =
      u"CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n  `a` varchar(20) DEFAULT NULL,\n  `b` text,\n"
      u"  PRIMARY KEY (`id`),\n  UNIQUE KEY `u` (`a`),\n  KEY `a``b` (`a`(10),`id`) COMMENT 'x, y',\n"
      u"  KEY `k2` (`id`) USING BTREE\n"
      u") ENGINE=InnoDB AUTO_INCREMENT=17 DEFAULT CHARSET=utf8mb4";
  const auto keys = DeferredIndexes::PlainKeys(table);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].first, u"a`b");
  EXPECT_EQ(keys[0].second, u"KEY `a``b` (`a`(10),`id`) COMMENT 'x, y'");
  EXPECT_EQ(keys[1].first, u"k2");
  EXPECT_EQ(keys[1].second, u"KEY `k2` (`id`) USING BTREE");
  // Beside a foreign key (which an index may serve), or keys of the kinds the server orders
  // apart, nothing waits.
  for (const char16_t* other :
       {u"  CONSTRAINT `c_1` FOREIGN KEY (`p`) REFERENCES `t` (`id`)", u"  FULLTEXT KEY `f` (`b`)",
        u"  SPATIAL KEY `s` (`g`)", u"  UNIQUE KEY `h` (`b`) USING HASH"})
    EXPECT_TRUE(DeferredIndexes::PlainKeys(u"CREATE TABLE `c` (\n  `p` int,\n  KEY `p` (`p`),\n" +
                                           std::u16string(other) + u"\n) ENGINE=InnoDB")
                    .empty())
        << qv::Utf16ToUtf8(other);
  // Nor of a MERGE table, which opens only while its keys are those of its underlying (MyISAM)
  // tables, nor of a MyISAM table.
  for (const char16_t* options :
       {u"MRG_MyISAM DEFAULT CHARSET=utf8mb4 INSERT_METHOD=LAST UNION=(`a`,`b`)", u"MyISAM DEFAULT CHARSET=utf8mb4"})
    EXPECT_TRUE(DeferredIndexes::PlainKeys(u"CREATE TABLE `m` (\n  `p` int,\n  KEY `p` (`p`)\n) ENGINE=" +
                                           std::u16string(options))
                    .empty())
        << qv::Utf16ToUtf8(options);
  EXPECT_EQ(DeferredIndexes::WithoutCounter(table),
            u"CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n  `a` varchar(20) DEFAULT NULL,\n  `b` text,\n"
            u"  PRIMARY KEY (`id`),\n  UNIQUE KEY `u` (`a`),\n  KEY `a``b` (`a`(10),`id`) COMMENT 'x, y',\n"
            u"  KEY `k2` (`id`) USING BTREE\n"
            u") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
}
