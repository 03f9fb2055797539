// A WebSocket client on a bare socket, for what a browser would not do: send a command
// before the token, or stop reading.
import { request } from 'node:http';
import type { Socket } from 'node:net';

export interface Frame {
  opcode: number;
  payload: Buffer;
}

export function openRawSocket(port: number): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const host = `127.0.0.1:${port}`;
    const req = request({
      host: '127.0.0.1',
      port,
      path: '/_tarnwick/bridge',
      headers: {
        Host: host,
        Origin: `http://${host}`,
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
      },
    });
    req.on('upgrade', (_response, socket) => resolve(socket));
    req.on('response', (response) => reject(new Error(`status ${response.statusCode}`)));
    req.on('error', reject);
    req.end();
  });
}

// Sends one masked text frame, as a client must.
export function sendText(socket: Socket, text: string): void {
  const payload = Buffer.from(text);
  const mask = Buffer.from([1, 2, 3, 4]);
  const header =
    payload.length < 126
      ? Buffer.from([0x81, 0x80 | payload.length])
      : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]));
  socket.write(Buffer.concat([header, mask, masked]));
}

// Collects the server's frames (continuations joined) until it closes or ends.
export function readFrames(socket: Socket): Promise<Frame[]> {
  return new Promise((resolve) => {
    const frames: Frame[] = [];
    let buffer = Buffer.alloc(0);
    let partial: Frame | null = null;
    socket.on('data', (chunk: Buffer) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (;;) {
        if (buffer.length < 2) return;
        const fin = (buffer[0] & 0x80) !== 0;
        const opcode = buffer[0] & 0x0f;
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) {
          if (buffer.length < 4) return;
          length = buffer.readUInt16BE(2);
          offset = 4;
        } else if (length === 127) {
          if (buffer.length < 10) return;
          length = Number(buffer.readBigUInt64BE(2));
          offset = 10;
        }
        if (buffer.length < offset + length) return;
        const payload = buffer.subarray(offset, offset + length);
        buffer = buffer.subarray(offset + length);
        if (opcode === 0 && partial) {
          partial.payload = Buffer.concat([partial.payload, payload]);
        } else {
          partial = { opcode, payload: Buffer.from(payload) };
        }
        if (fin) {
          frames.push(partial);
          partial = null;
          if (opcode === 8) {
            socket.destroy();
            return resolve(frames);
          }
        }
      }
    });
    socket.on('close', () => resolve(frames));
  });
}

export function texts(frames: Frame[]): any[] {
  return frames.filter((f) => f.opcode === 1).map((f) => JSON.parse(f.payload.toString()));
}

export function closeCode(frames: Frame[]): number | null {
  const close = frames.find((f) => f.opcode === 8);
  return close && close.payload.length >= 2 ? close.payload.readUInt16BE(0) : null;
}
