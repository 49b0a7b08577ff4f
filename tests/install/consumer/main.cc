// A product component in miniature: builds an error for a file that could not be opened,
// with its POSIX cause, and prints the knowledge-base link for it.
#include <brisko/brisko.h>

#include <cerrno>
#include <iostream>
#include <string>

int main() {
  static constexpr Common::SourceFile kSource{"consumer/main"};
  Common::Error error(0x40011, kSource.At("main", 14));
  Common::AddPosixError(error, ENOENT);

  Brisko::ProductProperty product;
  product.versionMajor = 7;
  product.versionMinor = 1;
  product.buildNumber = 42780;
  product.productText = "Quenlor MirrovanHome";
  product.productNumber = 1;

  std::string link;
  Brisko::GetLinkByError(error, link, product, false);
  std::cout << link << '\n';
  return link.empty() ? 1 : 0;
}
