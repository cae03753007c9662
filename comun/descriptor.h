// An owned file descriptor, closed when it goes out of scope.
#ifndef KOBREL_COMUN_DESCRIPTOR_H_
#define KOBREL_COMUN_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace comun {

// Holds one descriptor or -1 for none; a move leaves -1 in the source, so two objects never close
// the same one.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &o) {
      Cerrar();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Cerrar(); }

  int get() const { return fd_; }
  bool valido() const { return fd_ >= 0; }
  // The caller becomes the owner and must close it; the destructor then finds -1 and does nothing.
  int Soltar() { return std::exchange(fd_, -1); }
  void Cerrar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace comun

#endif  // KOBREL_COMUN_DESCRIPTOR_H_
