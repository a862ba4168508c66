// Unit tests only: jsdom has no CSS.supports; its style parser stands in for the web view's.
export function standInCssSupports(): void {
  (globalThis as any).CSS ??= {
    supports(property: string, value: string) {
      const style = document.createElement("div").style;
      style.setProperty(property, value);
      return style.getPropertyValue(property) !== "";
    },
  };
}
