// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, run on a
// thread of the test. Each connection's request (head and body by
// Content-Length) is handed to the answer function, whose text is written
// back raw; connections are closed after one exchange. In "mudo" mode it
// accepts connections and never answers.
#ifndef KOBREL_PRUEBAS_RED_SERVIDOR_H_
#define KOBREL_PRUEBAS_RED_SERVIDOR_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pruebas {

// Gives a test a real loopback endpoint: constructing the server binds, listens and starts a
// thread, and the destructor stops it. That thread takes connections one after another, so an
// answer function that blocks holds up the later ones. Each request read in full or cut short
// after its head is recorded before it is answered, and the test reads the record from its own
// thread under a mutex. The helpers after the class build a well-formed reply and find a port that
// refuses connections.
struct PeticionRecibida {
  std::string cabeza;  // request line and headers, as sent
  std::string cuerpo;
};

class Servidor {
 public:
  using Respuesta = std::function<std::string(const PeticionRecibida&)>;

  // `certificado` and `llave`: PEM files for TLS; empty for plain HTTP.
  explicit Servidor(Respuesta responder, std::string certificado = "", std::string llave = "", bool mudo = false)
      : responder_(std::move(responder)), mudo_(mudo) {
    if (!certificado.empty()) {
      tls_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(tls_, certificado.c_str());
      SSL_CTX_use_PrivateKey_file(tls_, llave.c_str(), SSL_FILETYPE_PEM);
    }
    escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int si = 1;
    ::setsockopt(escucha_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname tells
    // which.
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
    ::listen(escucha_, 64);
    socklen_t largo = sizeof dir;
    ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo);
    puerto_ = ntohs(dir.sin_port);
    // Started last: the thread uses the listening socket, the TLS context and members declared
    // after hilo_, all ready by now. Clients may connect as soon as the constructor returns, since
    // the socket already listens.
    hilo_ = std::thread([this] { Atender(); });
  }

  ~Servidor() {
    fin_ = true;
    // Joined before anything is released, because the thread still uses the sockets, mudas_ and
    // tls_ until its loop ends.
    hilo_.join();
    for (int c : mudas_) ::close(c);
    ::close(escucha_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }

  int Puerto() const { return puerto_; }
  // The scheme only changes the text; a test that gave a certificate passes "https" itself.
  std::string Base(const std::string& esquema = "http") const {
    return esquema + "://127.0.0.1:" + std::to_string(puerto_);
  }

  std::vector<PeticionRecibida> Recibidas() {
    std::lock_guard<std::mutex> l(m_);
    return recibidas_;
  }

 private:
  void Atender() {
    while (!fin_) {
      pollfd p{escucha_, POLLIN, 0};
      // The 20 ms limit makes an idle loop look at fin_ again, so the destructor does not wait for
      // a connection.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (mudo_) {
        // Kept open until the destructor, so the client sees neither data nor a close; over TLS
        // the handshake gets no reply either.
        mudas_.push_back(c);
        continue;
      }
      Conversar(c);
      ::close(c);
    }
  }

  void Conversar(int c) {
    SSL* ssl = nullptr;
    if (tls_ != nullptr) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) <= 0) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
      }
    }
    auto leer = [&](char* b, int n) { return ssl ? SSL_read(ssl, b, n) : static_cast<int>(::read(c, b, n)); };
    std::string datos;
    char buf[65536];
    size_t fin = std::string::npos;
    while ((fin = datos.find("\r\n\r\n")) == std::string::npos) {
      int n = leer(buf, sizeof buf);
      if (n <= 0) break;
      datos.append(buf, n);
    }
    if (fin != std::string::npos) {
      PeticionRecibida pr;
      pr.cabeza = datos.substr(0, fin + 4);
      // The last read may have brought part of the body along with the head; the loop below adds
      // only what is still lacking.
      pr.cuerpo = datos.substr(fin + 4);
      size_t largo = 0;
      for (const char* nombre : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
        auto k = pr.cabeza.find(nombre);
        // Both spellings are 18 characters long with their leading line break, and stoul stops at
        // the carriage return: "Content-Length: 5" gives 5.
        if (k != std::string::npos) largo = std::stoul(pr.cabeza.substr(k + 18));
      }
      while (pr.cuerpo.size() < largo) {
        int n = leer(buf, sizeof buf);
        if (n <= 0) break;
        pr.cuerpo.append(buf, n);
      }
      {
        std::lock_guard<std::mutex> l(m_);
        recibidas_.push_back(pr);
      }
      // Called on the server's thread with m_ released, so the answer function may itself call
      // Recibidas().
      const std::string r = responder_(pr);
      size_t hecho = 0;
      while (hecho < r.size()) {
        int n = ssl ? SSL_write(ssl, r.data() + hecho, static_cast<int>(r.size() - hecho))
                    : static_cast<int>(::write(c, r.data() + hecho, r.size() - hecho));
        if (n <= 0) break;
        // A write may take only part of the reply; the next one goes on from there.
        hecho += n;
      }
    }
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }

  Respuesta responder_;
  bool mudo_;
  SSL_CTX* tls_ = nullptr;
  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<bool> fin_{false};
  std::thread hilo_;
  std::vector<int> mudas_;
  std::mutex m_;
  std::vector<PeticionRecibida> recibidas_;
};

// A reply with a status line, the given headers and a body with its length.
inline std::string RespuestaHTTP(int estado, const std::string& razon, const std::string& cuerpo,
                                 const std::string& cabeceras = "") {
  // Each header in `cabeceras` must end with its own CRLF, as Content-Length follows directly.
  return "HTTP/1.1 " + std::to_string(estado) + " " + razon + "\r\n" + cabeceras +
         "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo;
}

// A port on 127.0.0.1 with nothing listening: bound, then closed.
inline int PuertoCerrado() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  // The port has to be read before the close, while the socket still holds it.
  socklen_t largo = sizeof dir;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo);
  ::close(s);
  return ntohs(dir.sin_port);
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_RED_SERVIDOR_H_
