// A port-like object in place of the browser's native-messaging port: it
// keeps what was posted and lets the test answer, fail or drop it.
class Evento {
  #oyentes = [];
  addListener(f) {
    this.#oyentes.push(f);
  }
  lanzar(...args) {
    for (const f of this.#oyentes) f(...args);
  }
}

export class PuertoFalso {
  onMessage = new Evento();
  onDisconnect = new Evento();
  enviados = [];
  desconectado = false;
  error = undefined;
  fallarAlEnviar = null;

  // `responde`, when given, answers each request a moment later: it gets
  // the request and returns the reply's own keys.
  constructor(responde) {
    this.responde = responde;
  }

  postMessage(m) {
    if (this.fallarAlEnviar) throw new Error(this.fallarAlEnviar);
    const copia = structuredClone(m);
    this.enviados.push(copia);
    if (this.responde) queueMicrotask(() => this.responder({ ...this.responde(copia), id: copia.id }));
  }
  disconnect() {
    this.desconectado = true;
  }
  // The host answers.
  responder(m) {
    this.onMessage.lanzar(m);
  }
  // The host side goes away with the browser's reason.
  caer(motivo) {
    this.error = { message: motivo };
    this.onDisconnect.lanzar(this);
  }
}

// A connecting function that makes fake ports and keeps them, in order.
export function conectarFalso(responde) {
  const puertos = [];
  const conectar = () => {
    const p = new PuertoFalso(responde);
    puertos.push(p);
    return p;
  };
  conectar.puertos = puertos;
  return conectar;
}
