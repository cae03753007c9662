#include "instalar/plist.h"

#include <gtest/gtest.h>

namespace instalar {
namespace {

// A compact picture of a value: "texto", true/false, [a,b], {k:v,...}.
std::string Ver(const Plist& p) {
  switch (p.tipo) {
    case Plist::Tipo::Texto: return '"' + p.texto + '"';
    case Plist::Tipo::Booleano: return p.booleano ? "true" : "false";
    case Plist::Tipo::Lista: {
      std::string s = "[";
      for (std::size_t i = 0; i < p.lista.size(); ++i) s += (i ? "," : "") + Ver(p.lista[i]);
      return s + "]";
    }
    case Plist::Tipo::Tabla: {
      std::string s = "{";
      for (std::size_t i = 0; i < p.tabla.size(); ++i) {
        s += (i ? "," : "") + p.tabla[i].first + ":" + Ver(p.tabla[i].second);
      }
      return s + "}";
    }
  }
  return "?";
}

TEST(LeerPlist, ReglasDeLosValores) {
  const struct {
    std::string xml;
    std::string valor;
  } casos[] = {
      {R"(<?xml version="1.0"?><!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "x.dtd">)"
       "<plist version=\"1.0\"><dict><key>a</key><string>1</string><key>b</key><array><true/><false/>"
       "<integer>7</integer><real>1.5</real><date>2024-01-01T00:00:00Z</date><data>AAEC</data></array></dict></plist>",
       R"({a:"1",b:[true,false,"7","1.5","2024-01-01T00:00:00Z","AAEC"]})"},
      // The first element that is not "plist" is the value, wherever it is.
      {"<plist><plist><string>x</string></plist></plist>", R"("x")"},
      {"<string>sin plist</string>", R"("sin plist")"},
      {"<plist/><array/>", "[]"},
      // A value before any key; a later value under a key wins; a key
      // followed by two values keeps the second.
      {"<dict><string>suelto</string><key>k</key><string>1</string><key>k</key><string>2</string>"
       "<key>j</key><string>3</string><string>4</string></dict>",
       R"({:"suelto",k:"2",j:"4"})"},
      // Character data in pieces is joined: entities, CDATA, a comment between.
      {"<dict><key>a&amp;<![CDATA[b<c]]><!-- x -->d</key><string>&#x41;&lt;B&gt;<![CDATA[&amp;]]></string></dict>",
       R"({a&b<cd:"A<B>&amp;"})"},
      {"<string>  espacios  </string>", R"("  espacios  ")"},
      // An unknown entity is left as written; nothing is loaded or expanded.
      {"<!DOCTYPE plist [<!ENTITY e \"MAL\">]><plist><string>&e;</string></plist>", R"("&e;")"},
      {"<p:dict xmlns:p=\"u\"><p:key>k</p:key><p:true/></p:dict>", "{k:true}"},
  };
  for (const auto& c : casos) {
    auto p = leerPlist(c.xml);
    ASSERT_TRUE(p) << c.xml << ": " << p.error().Texto();
    EXPECT_EQ(Ver(*p), c.valor) << c.xml;
  }
  for (const std::string mal : {"", "<plist></plist>", "<dict><key>a</key>", "<a></b>", "no es xml", "<s>\xff</s>"}) {
    EXPECT_FALSE(leerPlist(mal)) << mal;
  }
  std::string hondo;
  for (int i = 0; i < 5000; ++i) hondo += "<array>";
  for (int i = 0; i < 5000; ++i) hondo += "</array>";
  EXPECT_FALSE(leerPlist(hondo));
}

}  // namespace
}  // namespace instalar
