/*
 * Covers the cleaning rules with a table of inputs and results, then the helpers built on them,
 * and last the absolute form, which depends on where the test runs.
 */
#include "comun/rutas.h"

#include <gtest/gtest.h>

namespace comun::rutas {
namespace {

TEST(Rutas, LimpiarQuitaPuntosYBarrasDeMas) {
  // In "a/c/../../../b" the first two ".." remove "c" and "a"; the third has nothing left to
  // remove and stays, giving "../b".
  const std::pair<const char*, const char*> casos[] = {
      {"", "."},          {"abc", "abc"},         {"abc/", "abc"},       {"a//b", "a/b"},
      {"a/./b", "a/b"},   {"a/b/..", "a"},        {"a/../..", ".."},     {"../../a", "../../a"},
      {"/..", "/"},       {"/../a", "/a"},        {"/", "/"},            {"//", "/"},
      {"./", "."},        {"a/c/../../../b", "../b"}, {"/abc/def/../../..", "/"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(Limpiar(entrada), esperado) << entrada;
}

TEST(Rutas, UnirBaseDirExt) {
  EXPECT_EQ(Unir("a", "b/", "../c"), "a/c");
  EXPECT_EQ(Unir("", ""), "");
  EXPECT_EQ(Unir("", "x"), "x");
  EXPECT_EQ(Unir("/", "x"), "/x");
  EXPECT_EQ(Base("/a/b.md/"), "b.md");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Dir("/a/b"), "/a");
  EXPECT_EQ(Dir("b"), ".");
  EXPECT_EQ(Dir("/b"), "/");
  EXPECT_EQ(Ext("a/b.tar.gz"), ".gz");
  EXPECT_EQ(Ext("a.b/c"), "");
}

TEST(Rutas, AbsUsaLaCarpetaDeTrabajo) {
  auto r = Abs("x/../y");
  ASSERT_TRUE(r);
  // The working folder is unknown here, so only the shape and the last element are checked.
  EXPECT_TRUE(EsAbsoluta(*r));
  EXPECT_EQ(Base(*r), "y");
  EXPECT_EQ(*Abs("/a/./b"), "/a/b");
}

}  // namespace
}  // namespace comun::rutas
