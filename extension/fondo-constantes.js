// The background's fixed values: the names, limits and times its parts share,
// and the rules on file names they all read. Importing it has no side effect.

export const ADJUNTO = 'kobrel-perfil.md';
export const ID_DESARROLLO = 'ponmlkjihgfedcbaponmlkjihgfedcba';
export const PASAJEROS = new Set(['SinApp', 'AppCerrada', 'SinCarpeta', 'NotAllowedError']);
export const SIN_APP = 5000;
export const ENTREVISTA_PEDIDA = 30 * 60 * 1000;
export const MAX_REVISIONES = 10;
export const VIDA_REVISION = 604800000;
export const MAX_LEIDAS = 500;
export const MAX_PENDIENTES = 100;
export const MAX_PESTAÑAS = 200;
export const MAX_ATADAS = 2000;
export const MAX_CHATS = 200;
export const ENVIO_VALE = 30 * 60 * 1000;
export const SIN_PRISA = 10 * 60 * 1000;
export const CON_PRISA = 30 * 1000;
export const INFORME = 2000;
export const PREFERENCIAS_VALEN = 15 * 60 * 1000;
// Claude's account settings, where the paragraph for Claude Desktop goes.
export const AJUSTES_DE_CLAUDE = 'https://claude.ai/settings/profile';
export const PARTES_DEL_PANEL = { bienvenida: 'primera', carpeta: 'memoria' };

export const MODOS = new Set(['adjunto', 'caja']);
export const BANDERAS = { perfilSolo: true, conBuzon: true, avisarSalud: false };
export const PREFERENCIAS = ['perfilSolo', 'conBuzon', 'avisarSalud', 'modos', 'idioma', 'aspecto'];
export const TEXTOS_DE_CHAT = { entrevista: 'entrevista.es.md', entrevistaConMemoria: 'entrevista-con-memoria.es.md', consolidacion: 'consolidacion.es.md', consolidacionCliente: 'consolidacion-cliente.es.md' };

export const recortarFinal = (t) => t.replace(/\s+$/, '');
export const esBuzon = (nombre) => /^aprendizajes(-[a-z0-9][a-z0-9-]*)?\.md$/.test(nombre.toLowerCase());
