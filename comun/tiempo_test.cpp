/*
 * Checks writing and reading against each other and against fixed texts, with offsets east and
 * west of UTC.
 */
#include "comun/tiempo.h"

#include <gtest/gtest.h>

namespace comun::tiempo {
namespace {

TEST(Tiempo, RFC3339IdaYVuelta) {
  Instante i = DesdePartes(2025, 5, 17, 9, 5, 3, 3600);
  i.nanos = 120000000;
  EXPECT_EQ(RFC3339Nano(i), "2025-05-17T09:05:03.12+01:00");
  EXPECT_EQ(RFC3339(i), "2025-05-17T09:05:03+01:00");
  EXPECT_EQ(RFC3339Nano(EnUTC(i)), "2025-05-17T08:05:03.12Z");
  auto leido = LeerRFC3339("2025-05-17T09:05:03.12+01:00");
  ASSERT_TRUE(leido);
  EXPECT_EQ(*leido, i);
  EXPECT_EQ(leido->desfase, 3600);
  // One second before the epoch, where plain division would round the wrong way.
  EXPECT_EQ(LeerRFC3339("1969-12-31T23:59:59Z")->segundos, -1);
  // In order: a day February lacks, a space for the "T", no zone, a dot without digits, and an
  // offset without its colon.
  for (const char* malo : {"2025-02-30T00:00:00Z", "2025-05-17 09:05:03Z", "2025-05-17T09:05:03", "2025-05-17T09:05:03.Z",
                           "2025-05-17T09:05:03+0100"}) {
    EXPECT_FALSE(LeerRFC3339(malo)) << malo;
  }
  EXPECT_EQ(RFC3339(DesdePartes(2024, 2, 29, 0, 0, 0, -19800)), "2024-02-29T00:00:00-05:30");
}

TEST(Tiempo, IMFYDias) {
  const Instante i = DesdePartes(1994, 11, 6, 8, 49, 37, 0);
  EXPECT_EQ(IMF(i), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(*LeerIMF("Sun, 06 Nov 1994 08:49:37 GMT"), i);
  EXPECT_FALSE(LeerIMF("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_EQ(Dia(DesdePartes(2025, 12, 31, 23, 30, 0, 7200)), "2025-12-31");
  // 23:30 at two hours west is 01:30 UTC on the next day, which also crosses the year.
  EXPECT_EQ(Dia(EnUTC(DesdePartes(2025, 12, 31, 23, 30, 0, -7200))), "2026-01-01");
}

}  // namespace
}  // namespace comun::tiempo
