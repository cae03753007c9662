/*
 * Tests the line reader against a text in memory and against a real pipe. Texto plays the input:
 * it limits the size of each piece, can fail at the end, and records how much was consumed and the
 * largest room it was offered, which shows how far the reader went. Lineas gathers the delivered
 * lines and passes the final result out through fin.
 */
#include "ventanas/lector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace ventanas {
namespace {

// A text read back in pieces of at most `trozo` bytes, then an optional error.
class Texto : public Entrada {
 public:
  Texto(std::string t, std::size_t trozo, bool falla = false) : t_(std::move(t)), trozo_(trozo), falla_(falla) {}
  comun::Resultado<std::size_t> Leer(char* d, std::size_t n) override {
    // The failure comes only after the whole text has been handed out. Without falla_, k is 0 at
    // that point, which the reader takes as the end of the input.
    if (i_ == t_.size() && falla_) return std::unexpected(comun::Error("se cortó"));
    const std::size_t k = std::min({n, trozo_, t_.size() - i_});
    std::copy_n(t_.data() + i_, k, d);
    i_ += k;
    pedido_ = std::max(pedido_, n);
    return k;
  }
  std::size_t i_ = 0;
  std::size_t pedido_ = 0;  // the largest room offered to one read

 private:
  std::string t_;
  std::size_t trozo_;
  bool falla_;
};

std::vector<std::string> Lineas(Entrada& e, std::size_t maximo, comun::Resultado<void>* fin = nullptr) {
  std::vector<std::string> v;
  // Each line is copied into a string because the view is valid only during the call.
  auto r = LeerLineas(e, maximo, [&](std::string_view l) { v.emplace_back(l); });
  if (fin) *fin = r;
  return v;
}

TEST(Lector, LineasSinRetornoFinalNiVacias) {
  const struct {
    std::string entrada;
    std::vector<std::string> lineas;
  } casos[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\n\n\r\na\n\n", {"a"}},
      {"a\r\r\n", {"a\r"}},
      {"\r", {}},
      {"x\ry\n", {"x\ry"}},
  };
  for (const auto& c : casos) {
    // Pieces of one byte split "\r\n" between two reads, and the largest size delivers the whole
    // text in one. The lines must not depend on where the cuts fall.
    for (std::size_t trozo : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      Texto t(c.entrada, trozo);
      comun::Resultado<void> fin;
      EXPECT_EQ(Lineas(t, kLineaDePagina, &fin), c.lineas) << c.entrada << " / " << trozo;
      EXPECT_TRUE(fin.has_value());
    }
  }
}

TEST(Lector, LaLineaDemasiadoLargaTerminaSinLeerElResto) {
  // Limit 8: seven bytes and the line feed fit; eight bytes do not, even as
  // the last line.
  const struct {
    std::string entrada;
    std::vector<std::string> lineas;
    bool larga;
  } casos[] = {
      {"1234567\nab", {"1234567", "ab"}, false},
      {"123456\r\n", {"123456"}, false},
      {"ab\n12345678\ncd\n", {"ab"}, true},
      {"12345678", {}, true},
      {"ab\n123456789012345678901234567890", {"ab"}, true},
  };
  for (const auto& c : casos) {
    Texto t(c.entrada, 2);
    comun::Resultado<void> fin;
    EXPECT_EQ(Lineas(t, 8, &fin), c.lineas) << c.entrada;
    EXPECT_EQ(!fin.has_value() && fin.error().Es(ErrLineaLarga), c.larga) << c.entrada;
    // The room offered to a read must not exceed the limit, even when more text is waiting.
    EXPECT_LE(t.pedido_, 8u);
  }

  // A page window's limit; the reading stops at the limit, not at the end.
  std::string grande(kLineaDePagina + 1, 'x');
  Texto t("{}\n" + grande + "\n{}\n", std::size_t{1} << 30);
  comun::Resultado<void> fin;
  EXPECT_EQ(Lineas(t, kLineaDePagina, &fin), std::vector<std::string>{"{}"});
  ASSERT_FALSE(fin.has_value());
  EXPECT_TRUE(fin.error().Es(ErrLineaLarga));
  // The 3 bytes are the first line, "{}\n"; after it at most one limit's worth of the long line
  // may be consumed.
  EXPECT_LE(t.i_, kLineaDePagina + 3);

  // From limit + 1 down to limit - 1 characters: with its line feed the line takes exactly the
  // limit, the longest that is accepted.
  grande.pop_back();
  grande.pop_back();
  Texto justa(grande + "\n", std::size_t{1} << 30);
  EXPECT_EQ(Lineas(justa, kLineaDePagina).size(), 1u);
}

TEST(Lector, UnErrorDeLecturaTerminaTrasLasLineasEnteras) {
  Texto t("a\nb", 10, /*falla=*/true);
  comun::Resultado<void> fin;
  // The unfinished "b" is dropped: a read error, unlike the end of the input, does not deliver the
  // last partial line.
  EXPECT_EQ(Lineas(t, 100, &fin), std::vector<std::string>{"a"});
  ASSERT_FALSE(fin.has_value());
  EXPECT_EQ(fin.error().Texto(), "se cortó");
}

TEST(Lector, DeUnaTuberia) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  std::thread escritor([fd = p[1]] {
    for (int i = 0; i < 1000; ++i) {
      const std::string l = "{\"n\":" + std::to_string(i) + "}\r\n";
      ASSERT_EQ(write(fd, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // Closing the write end is what lets the reader see the end of the input; otherwise it would
    // wait forever and the join below would not be reached.
    close(fd);
  });
  EntradaDeDescriptor e(p[0]);
  comun::Resultado<void> fin;
  auto v = Lineas(e, kLineaDePagina, &fin);
  escritor.join();
  close(p[0]);
  EXPECT_TRUE(fin.has_value());
  ASSERT_EQ(v.size(), 1000u);
  EXPECT_EQ(v[999], "{\"n\":999}");

  // Reading descriptor -1 fails with EBADF, which is not retried, so the error reaches the caller
  // of LeerLineas.
  EntradaDeDescriptor cerrada(-1);
  EXPECT_FALSE(LeerLineas(cerrada, 10, [](std::string_view) {}).has_value());
}

}  // namespace
}  // namespace ventanas
