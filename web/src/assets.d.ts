// Images a page imports: the build hands back the URL of the emitted file.
declare module '*.png' {
  const url: string;
  export default url;
}
