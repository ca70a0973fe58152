// png.js -- the PNG vga shot writes, byte for byte: an indexed picture under its palette, with
// the pixel's shape, compressed by zlib at its default level into IDAT chunks of 8 KiB, as libpng
// writes them. No DOM: the page hands it the picture its machine module renders.

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const IDAT_BYTES = 8192;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = ~0;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  return ~crc >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length), view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A Promise of the PNG's Blob: width x height palette indices (pixels, a row after another), the
// palette's colours (palette, red, green, blue of each, eight bits), and as many pixels to a unit
// across and down as a pixel is high and wide.
export async function png({ width, height, pixels, palette, perUnitAcross, perUnitDown }) {
  const raw = new Uint8Array((width + 1) * height);  // each row after its filter, none
  for (let y = 0; y < height; y++) raw.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const header = new Uint8Array(13), hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);  // eight bits, indexed
  const phys = new Uint8Array(9), pv = new DataView(phys.buffer);
  pv.setUint32(0, perUnitAcross);
  pv.setUint32(4, perUnitDown);
  const compressed = await deflate(raw), idat = [];
  for (let at = 0; at < compressed.length; at += IDAT_BYTES) idat.push(chunk('IDAT', compressed.subarray(at, at + IDAT_BYTES)));
  return new Blob([new Uint8Array(SIGNATURE), chunk('IHDR', header), chunk('PLTE', palette), chunk('pHYs', phys),
    ...idat, chunk('IEND', new Uint8Array())], { type: 'image/png' });
}
