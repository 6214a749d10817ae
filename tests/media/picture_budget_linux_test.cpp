// The picture memory budget on a real file: a 0.7 MB PNG of 26700 × 26700 grey pixels, which
// took 2.1 GB to make a 256-pixel picture, is refused from its header before it is decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// A grey PNG of side × side pixels, its rows deflated one by one (python's zlib: the suite links
// no deflate of its own).
bool write_grey_png(const std::string& path, int side) {
  const std::string script =
      "import struct,sys,zlib\n"
      "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "w=int(sys.argv[2]); z=zlib.compressobj(9); row=b'\\0'+b'\\x80'*w\n"
      "data=b''.join(z.compress(row) for _ in range(w))+z.flush()\n"
      "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,w,8,0,0,0,0))"
      "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n";
  return std::system(("python3 -c \"" + script + "\" '" + path + "' " + std::to_string(side)).c_str()) == 0;
}

TEST(PictureBudget, AHugePictureIsRefusedFromItsHeader) {
  temp_dir dir;
  ASSERT_TRUE(write_grey_png(dir / "cinza.png", 26700));
  ASSERT_LT(read_file(dir / "cinza.png").size(), 1000000u);
  process_result info = run_process(midia_program(), {"--imagem-info", dir / "cinza.png"});
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":26700,\"altura\":26700}\n");
  process_result p = run_process(midia_program(), {"--imagem", dir / "cinza.png", dir / "saida.png", "--maior-lado", "256"});
  EXPECT_EQ(p.exit_code, 7);
  EXPECT_EQ(p.out, "erro ENTRADA_ILEGIVEL 0x8007000E a imagem de 26700x26700 pixels é grande demais para converter "
                   "(memória insuficiente)\n");
  EXPECT_EQ(read_file(dir / "saida.png"), "");
  EXPECT_EQ(read_file(dir / "saida.parcial.png"), "");
}

}  // namespace
}  // namespace vortaline::media::testing
