// The browser's extension API as the background uses it, in memory: the
// runtime (id, package addresses, manifest, message listeners) and tabs.
export function chromeFalso({ id = 'faipgfdoeicgigekhnbcbemgofanjapp' } = {}) {
  const oyentes = [];
  const pestañas = [];
  return {
    pestañas,
    runtime: {
      id,
      lastError: undefined,
      getURL: (ruta) => `chrome-extension://${id}/${ruta}`,
      getManifest: () => ({ version: '0.20.0' }),
      onMessage: { addListener: (f) => oyentes.push(f) },
    },
    tabs: {
      create: async ({ url }) => {
        const t = { id: 100 + pestañas.length, url };
        pestañas.push(t);
        return t;
      },
    },
    // Sends a message as a page would: the reply, or "sin respuesta" when
    // every listener declined it.
    enviar(mensaje, sender) {
      return new Promise((resolver) => {
        const alguno = oyentes.map((f) => f(mensaje, sender, resolver)).some((r) => r === true);
        if (!alguno) resolver('sin respuesta');
      });
    },
  };
}
