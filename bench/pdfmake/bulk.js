// The pdfmake 0.2 side of bench_bulk: the same orders (read from the JSON that bench_bulk
// --pdfmake-input= writes) made into one PDF as Slipwise makes them: the pick list first, then one
// packing list per order, A4 landscape, with its Code 128 bars (drawn as rectangles, as Slipwise
// draws them), its details and its lines in bin order. Prints the time from the data in memory to
// the last byte written (reading the database is bench_bulk's share alone), and the peak memory.
//   node bulk.js INPUT.json OUT.pdf [nopicklist]
'use strict';
const fs = require('fs');
const PdfPrinter = require('pdfmake');

const [input, output, pickListSwitch] = process.argv.slice(2);
const withPickList = pickListSwitch !== 'nopicklist';
const mm = (value) => (value * 72) / 25.4;
const fonts = {
  DejaVu: {
    normal: '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
    bold: '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf',
  },
};
const data = JSON.parse(fs.readFileSync(input, 'utf8'));

function byBin(left, right) {
  // Lines come in bin order already; the pick list sorts its items the same natural way.
  return left.localeCompare(right, 'en', { numeric: true, sensitivity: 'base' });
}

function pickList() {
  const items = new Map();
  for (const order of data.orders) {
    for (const [bin, code, description, quantity] of order.lines) {
      if (!items.has(code)) items.set(code, { bin, code, description, total: 0, orders: [] });
      const item = items.get(code);
      item.total += Number(quantity);
      item.orders.push(`${order.id}\u00d7${quantity}`);
    }
  }
  // Bins in natural order, lines without a bin last, as Slipwise's pick list has them.
  const lines = [...items.values()].sort((a, b) => (a.bin === '') - (b.bin === '') || byBin(a.bin, b.bin) || byBin(a.code, b.code));
  const body = [['Bin', 'Item Lookup Code', 'Description', 'Total', 'Orders', 'Got'].map((text) => ({ text, bold: true, fillColor: '#e6e6e6' }))];
  for (const line of lines)
    body.push([{ text: line.bin, bold: true }, line.code, line.description, { text: String(Math.round(line.total * 1000) / 1000), bold: true, alignment: 'right' },
      { text: line.orders.join(', '), fontSize: 9 }, '']);
  return [
    { columns: [{ text: 'Pick List', fontSize: 20, bold: true }, { text: `Pick lines: ${lines.length}    Orders: ${data.orders.length}`, alignment: 'right' }] },
    { table: { headerRows: 1, widths: [mm(28), mm(43), mm(88), mm(20), mm(75), mm(9)], body }, layout: 'lightHorizontalLines', margin: [0, mm(6), 0, 0] },
  ];
}

function barcode(order) {
  const module = mm(0.5);
  const quiet = 10 * module;
  return {
    stack: [
      { canvas: order.bars.map(([x, width]) => ({ type: 'rect', x: quiet + x * module, y: 0, w: width * module, h: mm(12), color: 'black' })) },
      { text: String(order.id), fontSize: 9, alignment: 'center', width: (order.modules + 20) * module },
      { text: order.number, fontSize: 9, alignment: 'right' },
    ],
    width: mm(80),
  };
}

function packingList(order, first) {
  const body = [['Bin', 'Item Lookup Code', 'Description', 'Quantity', 'Ready to dispatch'].map((text) => ({ text, bold: true, fillColor: '#e6e6e6' }))];
  for (const [bin, code, description, quantity] of order.lines)
    body.push([{ text: bin, bold: true }, code, description, { text: quantity, bold: true, alignment: 'right' }, { canvas: [{ type: 'rect', x: mm(18), y: 0, w: mm(5), h: mm(5), lineWidth: 0.85 }] }]);
  const label = (text) => ({ text, color: '#555555', width: mm(42) });
  return [
    { columns: [{ text: 'Packing List', fontSize: 20, bold: true }, barcode(order)], pageBreak: first ? undefined : 'before' },
    { text: data.store, fontSize: 12, bold: true, alignment: 'right' },
    { text: data.storeAddress, fontSize: 9, alignment: 'right' },
    { columns: [label('Order number:'), { text: order.number, bold: true }] },
    { columns: [label('Reference number:'), { text: order.reference }] },
    { columns: [label('Packing date:'), { text: new Date().toLocaleString('en-GB') }] },
    { columns: [label('Customer Name:'), { text: order.customer, bold: true }] },
    { canvas: [{ type: 'line', x1: 0, y1: 4, x2: mm(277), y2: 4, lineWidth: 1.4 }] },
    { table: { headerRows: 1, widths: [mm(28), mm(48), mm(123), mm(28), mm(41)], body }, layout: 'lightHorizontalLines', margin: [0, mm(4), 0, 0] },
  ];
}

const rssBefore = process.memoryUsage().rss;
const started = process.hrtime.bigint();
const cpuStarted = process.cpuUsage();
const content = withPickList ? pickList() : [];
for (const order of data.orders) content.push(...packingList(order, content.length === 0));
const definition = {
  pageSize: 'A4',
  pageOrientation: 'landscape',
  pageMargins: [mm(10), mm(10), mm(10), mm(20)],
  defaultStyle: { font: 'DejaVu', fontSize: 10 },
  footer: (page, pages) => ({
    columns: [{ text: 'Packed by: ______________________      Checked by: ______________________', fontSize: 9 }, { text: `Page ${page} of ${pages}`, fontSize: 9, alignment: 'right' }],
    margin: [mm(10), mm(4), mm(10), 0],
  }),
  content,
};
const document = new PdfPrinter(fonts).createPdfKitDocument(definition);
const stream = fs.createWriteStream(output);
document.pipe(stream);
document.end();
stream.on('finish', () => {
  const wallMs = Number(process.hrtime.bigint() - started) / 1e6;
  const cpu = process.cpuUsage(cpuStarted);
  const peakRss = process.resourceUsage().maxRSS * 1024; // of the whole process, as bench_bulk reports its own
  const pages = (fs.readFileSync(output, 'latin1').match(/\/Type \/Page\b/g) || []).length;
  console.log(`pdfmake ${require('pdfmake/package.json').version}: orders=${data.orders.length} pick_list=${withPickList ? 'yes' : 'no'} wall_ms=${Math.round(wallMs)} ` +
    `cpu_ms=${Math.round((cpu.user + cpu.system) / 1000)} pages=${pages} peak_rss_mib=${(peakRss / 1048576).toFixed(1)} (before the run ${(rssBefore / 1048576).toFixed(1)}) pdf_kib=${Math.round(fs.statSync(output).size / 1024)}`);
});
